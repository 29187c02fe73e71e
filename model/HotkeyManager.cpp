#include "model/HotkeyManager.h"

namespace halterby {

std::string_view roleName(HotkeyManager::Role role) {
    switch (role) {
        case HotkeyManager::Role::toggle: return "toggle";
        case HotkeyManager::Role::pickWindow: return "pickWindow";
        case HotkeyManager::Role::panic: return "panic";
    }
    return "unknown";
}

namespace {

// What the log says went wrong: the backend's own words where it gave some.
std::string refusalReason(const HotkeyRegistration& result) {
    if (!result.reason.empty()) return result.reason;
    if (result.status == hotkeyTakenStatus) return "the combination is held already";
    return "the desktop refused it";
}

}  // namespace

HotkeyManager::HotkeyManager(HotkeyRegistrar& registrar, MainQueue& queue, const KeyboardLayout& layout,
                             const Log& log)
    : registrar_(registrar), queue_(queue), layout_(layout), log_(log) {}

HotkeyManager::~HotkeyManager() = default;

void HotkeyManager::installHandler() {
    if (handlerInstalled_) return;
    // The registrar may outlive this manager; a press after that is not ours to handle.
    const std::int32_t status = registrar_.installPressHandler(
        lifetime_.guardOr(false, [this](const HotkeyPress& press) { return handlePress(press); }));
    if (status == 0) {
        handlerInstalled_ = true;
    } else {
        log_.hotkeyHandlerInstallFailed(status);
    }
}

bool HotkeyManager::handlePress(const HotkeyPress& press) {
    if (press.status != 0) return false;
    const std::uint32_t id = press.identifier.id;
    if (const auto found = immediateHandlers_.find(static_cast<Role>(id));
        found != immediateHandlers_.end() && found->second) {
        const auto handler = found->second;
        handler();
    }
    // Never call back from inside the system's handler: the callback may re-register hotkeys.
    queue_.post(lifetime_.guard([this, id] { dispatch(id); }));
    return true;
}

void HotkeyManager::registerHotkey(Role role, const Hotkey& hotkey) {
    if (const auto found = registered_.find(role); found != registered_.end()) {
        registrar_.unregisterHotkey(found->second.ref);
        registered_.erase(found);
    }
    if (!hotkey.isSet()) {
        setRefusal(role, std::nullopt);
        return;
    }
    // The panic key promises that nobody gets stuck, so it must work even where the desktop
    // binds the combination itself or a game holds the keyboard. A toggle or pick combination
    // that another program owns stays that program's.
    const HotkeyReach reach = role == Role::panic ? HotkeyReach::evenWhenTaken : HotkeyReach::exclusive;
    const HotkeyRegistration result = registrar_.registerHotkey(hotkey.keyCode, hotkey.modifiers,
                                                                {static_cast<std::uint32_t>(role)}, reach);
    const std::string text = hotkey.description(layout_);
    if (result.status == 0 && result.ref) {
        registered_.emplace(role, Registered{*result.ref, hotkey});
        log_.hotkeyRegistered(roleName(role), text);
        setRefusal(role, std::nullopt);
        return;
    }
    log_.hotkeyRegisterFailed(roleName(role), text, refusalReason(result), result.status);
    const bool isStillHeard = result.status != 0 && result.ref.has_value();
    if (isStillHeard) {
        registered_.emplace(role, Registered{*result.ref, hotkey});
        log_.hotkeyWatchedWhileTaken(roleName(role), text);
    }
    const Refusal refusal{role, hotkey, text, result.status, isStillHeard};
    setRefusal(role, refusal);
    if (onRefused) onRefused(refusal);
}

void HotkeyManager::setRefusal(Role role, std::optional<Refusal> refusal) {
    std::map<Role, Refusal> changed = refusals.get();
    if (refusal) {
        changed.insert_or_assign(role, std::move(*refusal));
    } else {
        changed.erase(role);
    }
    refusals.set(std::move(changed));
}

void HotkeyManager::unregisterAll() {
    for (const auto& [role, entry] : registered_) registrar_.unregisterHotkey(entry.ref);
    registered_.clear();
}

void HotkeyManager::setImmediateHandler(Role role, std::function<void()> handler) {
    immediateHandlers_[role] = std::move(handler);
}

void HotkeyManager::setHandler(Role role, std::function<void()> handler) {
    handlers_[role] = std::move(handler);
}

void HotkeyManager::dispatch(std::uint32_t roleRaw) {
    if (roleRaw < 1 || roleRaw > 3) return;
    const auto found = handlers_.find(static_cast<Role>(roleRaw));
    if (found == handlers_.end() || !found->second) return;
    // A copy: the callback may replace its own handler.
    const auto handler = found->second;
    handler();
}

}  // namespace halterby

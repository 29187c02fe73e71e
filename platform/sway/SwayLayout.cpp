/*
 * Turns sway's output and tree replies into a list of outputs and a front-to-back list of windows.
 * parseOutputs puts the primary output first, globalOrigin takes its corner, and parseTree
 * subtracts the origin it is given from every window's bounds. The tree walk first collects
 * windows with their ranks, then sorts them and finally brings the focused one to the front.
 * Fields are read through helpers that give nothing for a missing or mistyped value, so an odd
 * node loses a detail or is skipped.
 */
#include "platform/sway/SwayLayout.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "platform/sway/SwayConnection.h"

namespace halterby::sway {

namespace {

// Ids outside 0 to 4294967295 give nothing rather than wrapping round to some other node's id.
std::optional<std::uint32_t> idOf(const nlohmann::json& node) {
    const auto id = intField(node, "id");
    if (!id || *id < 0 || *id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*id);
}

// All four numbers or nothing. A zero size passes here; parseOutputs and addWindow check for it
// where it matters.
std::optional<Rect> rectOf(const nlohmann::json& node, std::string_view key) {
    const nlohmann::json& r = member(node, key);
    const auto x = intField(r, "x");
    const auto y = intField(r, "y");
    const auto width = intField(r, "width");
    const auto height = intField(r, "height");
    if (!x || !y || !width || !height || *width < 0 || *height < 0) return std::nullopt;
    return Rect{static_cast<double>(*x), static_cast<double>(*y), static_cast<double>(*width),
                static_cast<double>(*height)};
}

// The result refers into `node` itself or to the static empty array, never to a temporary, so
// callers may keep references and pointers to its elements while the tree lives.
const nlohmann::json& children(const nlohmann::json& node, std::string_view key) {
    static const nlohmann::json kEmpty = nlohmann::json::array();
    const nlohmann::json& list = member(node, key);
    return list.is_array() ? list : kEmpty;
}

// Makes an empty text count as missing, so that addWindow goes on to its fallback.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

WindowKind kindOf(const nlohmann::json& node) {
    // Only Xwayland windows tell their kind; a native toplevel is an application window.
    const auto type = stringField(member(node, "window_properties"), "window_type");
    if (!type) return WindowKind::normal;
    static const std::pair<std::string_view, WindowKind> kinds[] = {
        {"dialog", WindowKind::dialog},   {"utility", WindowKind::utility},
        {"toolbar", WindowKind::toolbar}, {"splash", WindowKind::splash},
        {"desktop", WindowKind::desktop}, {"dock", WindowKind::dock},
        {"menu", WindowKind::menu},       {"dropdown_menu", WindowKind::menu},
        {"popup_menu", WindowKind::menu}, {"combo", WindowKind::menu},
        {"tooltip", WindowKind::tooltip}, {"notification", WindowKind::notification},
        {"dnd", WindowKind::dragIcon},
    };
    for (const auto& [name, kind] : kinds) {
        if (*type == name) return kind;
    }
    return WindowKind::normal;
}

struct Placed {
    int workspaceRank;  // shown by output focus order, then hidden, then the scratchpad
    int layerRank;      // 0 fullscreen, 1 floating, 2 tiled
    std::size_t order;
    WindowRecord record;
};

// Good for one tree only, as placed_ is never cleared. root() sets workspaceRank_ and
// isOnShownWorkspace_ before it descends into a workspace, and addWindow copies them into each
// window found there.
class TreeWalk {
public:
    TreeWalk(Point origin, SwayTreeReading& reading) : origin_(origin), reading_(reading) {}

    void root(const nlohmann::json& tree) {
        const auto& outputs = children(tree, "nodes");
        // Shown workspaces rank 0 … n by their outputs' focus; then hidden ones, then the scratchpad.
        const int unrankedOutput = static_cast<int>(outputs.size());
        // With three outputs in the tree, the focus order gives ranks 0 to 2, an output missing
        // from it gets 3, hidden workspaces 4 and the scratchpad 5.
        const int hiddenRank = unrankedOutput + 1;
        for (const auto& output : outputs) {
            const bool isScratchOutput = stringField(output, "name") == "__i3";
            // An output's most recently focused workspace is the one it shows.
            const std::optional<std::uint32_t> shown = firstFocused(output);
            const int outputRank = focusRank(tree, output, unrankedOutput);
            for (const auto& workspace : children(output, "nodes")) {
                // The shown workspaces in the order their outputs last had the focus, so the
                // focused output's windows come before those of the others.
                const bool isShown = shown && idOf(workspace) == shown;
                workspaceRank_ = isScratchOutput ? hiddenRank + 1 : (isShown ? outputRank : hiddenRank);
                isOnShownWorkspace_ = isShown && !isScratchOutput;
                // sway keeps floating windows bottom to top.
                const auto& floating = children(workspace, "floating_nodes");
                for (auto it = floating.rbegin(); it != floating.rend(); ++it) visit(*it, 1);
                visitInFocusOrder(workspace, "nodes", 2);
            }
        }
        // Hidden workspaces share one rank, so their windows mix: floating ones from all of them
        // come before the tiled ones. `order` is unique, which settles every remaining tie by the
        // order of the walk.
        std::stable_sort(placed_.begin(), placed_.end(), [](const Placed& a, const Placed& b) {
            if (a.workspaceRank != b.workspaceRank) return a.workspaceRank < b.workspaceRank;
            if (a.layerRank != b.layerRank) return a.layerRank < b.layerRank;
            return a.order < b.order;
        });
        // The focused window is what the user works in, so it leads, on whichever output it is;
        // the layers only order the rest (a floating window need not have the focus).
        const auto focused = std::find_if(placed_.begin(), placed_.end(), [this](const Placed& p) {
            return reading_.focused && p.record.id == *reading_.focused;
        });
        // Rotating instead of swapping keeps the others in order: with C focused, A B C D becomes
        // C A B D.
        if (focused != placed_.end()) std::rotate(placed_.begin(), focused, focused + 1);
        for (auto& p : placed_) reading_.windows.push_back(std::move(p.record));
    }

private:
    static std::optional<std::uint32_t> firstFocused(const nlohmann::json& node) {
        const auto& focus = children(node, "focus");
        // With no usable entry, none of the output's workspaces counts as shown.
        if (focus.empty() || !focus[0].is_number_unsigned()) return std::nullopt;
        return focus[0].get<std::uint32_t>();
    }

    /// Where the output stands in the root's focus order; `unknown` when the root does not say.
    static int focusRank(const nlohmann::json& tree, const nlohmann::json& output, int unknown) {
        const auto id = idOf(output);
        const auto& focus = children(tree, "focus");
        // For a root focus list of [7, 4], output 4 gets rank 1. An output without a valid id
        // skips the loop and is unranked.
        for (std::size_t i = 0; id && i < focus.size(); ++i) {
            if (focus[i].is_number_unsigned() && focus[i].get<std::uint32_t>() == *id)
                return static_cast<int>(i);
        }
        return unknown;
    }

    // Visits the children named in the focus list first, then the rest in their own order:
    // children 1, 2, 3 with focus [3, 1] go 3, 1, 2. A focus id that matches no child under `key`,
    // such as a floating one's, is passed over.
    void visitInFocusOrder(const nlohmann::json& node, std::string_view key, int layer) {
        const auto& list = children(node, key);
        std::vector<const nlohmann::json*> ordered;
        for (const auto& focusId : children(node, "focus")) {
            if (!focusId.is_number_unsigned()) continue;
            for (const auto& child : list) {
                if (idOf(child) == focusId.get<std::uint32_t>()) ordered.push_back(&child);
            }
        }
        for (const auto& child : list) {
            if (std::find(ordered.begin(), ordered.end(), &child) == ordered.end()) ordered.push_back(&child);
        }
        for (const nlohmann::json* child : ordered) visit(*child, layer);
    }

    // A node with a "shell" text is a window and ends the descent; anything else is treated as a
    // container. Tiled children inherit `layer`, so windows nested inside a floating container
    // still rank as floating.
    void visit(const nlohmann::json& node, int layer) {
        if (!node.is_object()) return;
        if (stringField(node, "shell")) {
            addWindow(node, layer);
            return;
        }
        visitInFocusOrder(node, "nodes", layer);
        const auto& floating = children(node, "floating_nodes");
        for (auto it = floating.rbegin(); it != floating.rend(); ++it) visit(*it, 1);
    }

    void addWindow(const nlohmann::json& node, int layer) {
        const auto id = idOf(node);
        if (!id) return;
        WindowRecord record;
        record.id = *id;
        record.title = stringField(node, "name");
        const nlohmann::json& properties = member(node, "window_properties");
        record.applicationId = nonEmpty(stringField(node, "app_id"));
        // Xwayland windows have no app_id, so their class stands in for it.
        if (!record.applicationId) record.applicationId = nonEmpty(stringField(properties, "class"));
        record.applicationName = record.applicationId;
        if (const auto pid = intField(node, "pid");
            pid && *pid > 0 && *pid <= std::numeric_limits<std::int32_t>::max())
            record.processId = static_cast<std::int32_t>(*pid);
        if (const auto outer = rectOf(node, "rect")) {
            Rect content = *outer;
            if (const auto inner = rectOf(node, "window_rect");
                inner && inner->width > 0 && inner->height > 0) {
                // window_rect is relative to rect, so the two positions add up and borders and
                // title bar fall away: rect (100, 50, 800, 600) with window_rect (2, 24, 796, 574)
                // gives (102, 74, 796, 574). Without a usable inner size the outer rectangle
                // stands.
                content = {outer->x + inner->x, outer->y + inner->y, inner->width, inner->height};
            }
            record.bounds = Rect{content.x - origin_.x, content.y - origin_.y, content.width, content.height};
        }
        record.kind = kindOf(node);
        record.isFullscreen = intField(node, "fullscreen_mode").value_or(0) != 0;
        // A missing "visible" counts as true, but a window on a hidden workspace or the scratchpad
        // is off screen whatever it says.
        record.isOnScreen = isOnShownWorkspace_ && boolField(node, "visible").value_or(true);
        if (boolField(node, "focused").value_or(false)) reading_.focused = record.id;
        // Fullscreen outranks both other layers, even for a floating window. Braced initialisers
        // run left to right, so isFullscreen is read before the record is moved away, and size()
        // is still the count before this entry.
        placed_.push_back(
            {workspaceRank_, record.isFullscreen ? 0 : layer, placed_.size(), std::move(record)});
    }

    Point origin_;
    SwayTreeReading& reading_;
    int workspaceRank_ = 0;
    bool isOnShownWorkspace_ = false;
    std::vector<Placed> placed_;
};

}  // namespace

std::vector<SwayOutput> parseOutputs(const nlohmann::json& reply) {
    std::vector<SwayOutput> outputs;
    if (!reply.is_array()) return outputs;
    for (const auto& entry : reply) {
        if (!boolField(entry, "active").value_or(false)) continue;
        const auto rect = rectOf(entry, "rect");
        const auto name = stringField(entry, "name");
        // An output without area or name is left out, so the first entry always has a real corner
        // for globalOrigin.
        if (!rect || !name || rect->isEmpty()) continue;
        SwayOutput output;
        output.id = idOf(entry).value_or(0);
        output.name = *name;
        output.make = stringField(entry, "make").value_or("");
        output.model = stringField(entry, "model").value_or("");
        output.serial = stringField(entry, "serial").value_or("");
        output.rect = *rect;
        output.isFocused = boolField(entry, "focused").value_or(false);
        outputs.push_back(std::move(output));
    }
    const auto atOrigin = std::find_if(outputs.begin(), outputs.end(),
                                       [](const SwayOutput& o) { return o.rect.x == 0 && o.rect.y == 0; });
    // Corners (1920, 0), (0, 0), (3840, 0) become (0, 0), (1920, 0), (3840, 0). If none lies at
    // (0, 0), the first active output in sway's order leads.
    if (atOrigin != outputs.end()) std::rotate(outputs.begin(), atOrigin, atOrigin + 1);
    return outputs;
}

// Relies on the order parseOutputs leaves. The result differs from (0, 0) only when no output sits
// there: a single output at (1920, 0) makes that point the origin, and a window at x 2000 is then
// reported at 80.
Point globalOrigin(const std::vector<SwayOutput>& outputs) {
    if (outputs.empty()) return {};
    return outputs.front().rect.origin();
}

// The walk writes into `reading` by reference and ends with the statement. A tree that is no
// object has no children and gives an empty reading.
SwayTreeReading parseTree(const nlohmann::json& tree, Point origin) {
    SwayTreeReading reading;
    TreeWalk(origin, reading).root(tree);
    return reading;
}

}  // namespace halterby::sway

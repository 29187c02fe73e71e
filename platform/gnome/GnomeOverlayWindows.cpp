/*
 * Keeps one shared picture of the border, dim and shield windows and sends it to the shell as a
 * single JSON text. Each window object holds an index into the scene's entries; placing, showing,
 * hiding or drawing edits that entry and calls changed(), which posts a send unless one is already
 * waiting. send() builds the text from the entries as they stand at that moment and skips the call
 * when it equals what was last delivered.
 */
#include "platform/gnome/GnomeOverlayWindows.h"

#include <nlohmann/json.hpp>

namespace halterby::gnome {

namespace {

// The reverse of the shift in parseWindows: with the origin at (1920, 0), global x 80 goes out as
// 2000.
nlohmann::json rectJson(const Rect& r, Point origin) {
    return {{"x", r.x + origin.x}, {"y", r.y + origin.y}, {"width", r.width}, {"height", r.height}};
}

/// One overlay window: its state lives in the scene, which outlives it.
template <typename Base>
class SceneWindow : public Base {
public:
    // scene_ must stay declared before index_, since members are initialised in that order and the
    // index comes from the scene.
    SceneWindow(std::shared_ptr<OverlayScene> scene, OverlayScene::Entry::Kind kind)
        : scene_(std::move(scene)), index_(scene_->add(kind)) {}
    ~SceneWindow() override {
        scene_->remove(index_);
        scene_->changed();
    }
    SceneWindow(const SceneWindow&) = delete;
    SceneWindow& operator=(const SceneWindow&) = delete;

    void place(const Rect& frame) override {
        update([&](auto& e) { e.frame = frame; });
    }
    void show() override {
        update([](auto& e) { e.isVisible = true; });
    }
    void hide() override {
        update([](auto& e) { e.isVisible = false; });
    }
    [[nodiscard]] bool isVisible() const override { return scene_->entry(index_).isVisible; }

protected:
    template <typename F>
    void update(F change) {
        // The reference is used only for this one change. Keeping it longer would be wrong: add()
        // can grow the vector and move the entries.
        change(scene_->entry(index_));
        scene_->changed();
    }

private:
    std::shared_ptr<OverlayScene> scene_;
    std::size_t index_;
};

class SceneBorder final : public SceneWindow<BorderWindow> {
public:
    using SceneWindow::SceneWindow;
    void draw(const BorderDrawing& drawing) override {
        update([&](auto& e) { e.border = drawing; });
    }
};

class SceneDim final : public SceneWindow<DimWindow> {
public:
    using SceneWindow::SceneWindow;
    void draw(const DimDrawing& drawing) override {
        update([&](auto& e) { e.dim = drawing; });
    }
};

class SceneShield final : public SceneWindow<ShieldPanel> {
public:
    using SceneWindow::SceneWindow;
};

}  // namespace

OverlayScene::OverlayScene(GnomeShell& shell, GnomeDisplays& displays, MainQueue& queue)
    : shell_(shell), displays_(displays), queue_(queue) {
    // An extension that came back shows nothing of ours.
    returned_ = shell_.returned.add([this] {
        // Without this, an unchanged picture would equal lastSent_ and send() would skip it,
        // leaving the returned extension blank.
        lastSent_.clear();
        changed();
    });
}

OverlayScene::~OverlayScene() {
    // Nothing of ours stays drawn over the desktop once the overlays are gone.
    if (!lastSent_.empty() && !shell_.isLost())
        shell_.setOverlays(R"({"border":null,"dim":null,"shield":[]})");
}

std::size_t OverlayScene::add(Entry::Kind kind) {
    Entry entry;
    entry.kind = kind;
    // Emptied slots are reused, so windows that come and go do not grow the list: after slot 0 of
    // two is removed, the next window gets 0, not 2.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i]) {
            entries_[i] = entry;
            return i;
        }
    }
    entries_.emplace_back(entry);
    return entries_.size() - 1;
}

void OverlayScene::remove(std::size_t index) {
    // The slot is emptied rather than erased, because erasing would shift the indices other
    // windows hold.
    entries_[index].reset();
}

void OverlayScene::changed() {
    if (isSendPosted_) return;
    isSendPosted_ = true;
    queue_.post(lifetime_.guard([this] {
        // Cleared before sending, so that a later change can post again.
        isSendPosted_ = false;
        send();
    }));
}

std::string OverlayScene::json() const {
    const Point o = displays_.origin();
    nlohmann::json border = nullptr;
    nlohmann::json dim = nullptr;
    nlohmann::json shield = nlohmann::json::array();
    for (const auto& entry : entries_) {
        // Entries are visited in slot order. A later visible border or dim replaces an earlier
        // one, while shields add up; a kind with nothing visible goes out as null or an empty
        // array.
        if (!entry || !entry->isVisible) continue;
        switch (entry->kind) {
            case Entry::Kind::border: {
                border = rectJson(entry->frame, o);
                const auto& c = entry->border.strokeColor;
                border["red"] = c.red;
                border["green"] = c.green;
                border["blue"] = c.blue;
                border["alpha"] = c.alpha;
                border["lineWidth"] = entry->border.lineWidth;
                border["padding"] = entry->border.padding;
                break;
            }
            // The dim's rectangle comes from its drawing; the frame set by place() is used for
            // borders and shields.
            case Entry::Kind::dim:
                dim = rectJson(entry->dim.rect, o);
                dim["opacity"] = entry->dim.opacity;
                break;
            case Entry::Kind::shield: shield.push_back(rectJson(entry->frame, o)); break;
        }
    }
    return nlohmann::json{{"border", border}, {"dim", dim}, {"shield", shield}}.dump();
}

void OverlayScene::send() {
    std::string next = json();
    if (next == lastSent_ || shell_.isLost()) return;
    // Remembered only once the shell has answered, so after a failed call the next changed() tries
    // the same picture again.
    if (shell_.setOverlays(next)) lastSent_ = std::move(next);
}

std::unique_ptr<BorderWindow> GnomeOverlayWindows::makeBorderWindow() {
    return std::make_unique<SceneBorder>(scene_, OverlayScene::Entry::Kind::border);
}
std::unique_ptr<DimWindow> GnomeOverlayWindows::makeDimWindow() {
    return std::make_unique<SceneDim>(scene_, OverlayScene::Entry::Kind::dim);
}
std::unique_ptr<ShieldPanel> GnomeOverlayWindows::makeShieldPanel() {
    return std::make_unique<SceneShield>(scene_, OverlayScene::Entry::Kind::shield);
}

}  // namespace halterby::gnome

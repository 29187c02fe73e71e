#pragma once

// Overlay windows that only remember what was done to them, for the controllers' tests. The
// factory keeps every window it made (also those a controller has dropped), in making order.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/OverlayWindows.h"

namespace halterby::sim {

struct SimOverlayRecord {
    std::optional<Rect> frame;  // the latest `place`
    bool isVisible = false;
    bool isAlive = true;  // false once its owner dropped it
    int places = 0;
    int shows = 0;
    int draws = 0;
    std::optional<BorderDrawing> border;  // the latest drawing, for a border window
    std::optional<DimDrawing> dim;        // the latest drawing, for a dim window
};

template <typename Base>
class SimOverlayWindow : public Base {
public:
    explicit SimOverlayWindow(std::shared_ptr<SimOverlayRecord> record) : record_(std::move(record)) {}
    ~SimOverlayWindow() override { record_->isAlive = false; }
    void place(const Rect& frame) override {
        record_->frame = frame;
        ++record_->places;
    }
    void show() override {
        record_->isVisible = true;
        ++record_->shows;
    }
    void hide() override { record_->isVisible = false; }
    [[nodiscard]] bool isVisible() const override { return record_->isVisible; }

protected:
    std::shared_ptr<SimOverlayRecord> record_;
};

class SimBorderWindow final : public SimOverlayWindow<BorderWindow> {
public:
    using SimOverlayWindow::SimOverlayWindow;
    void draw(const BorderDrawing& drawing) override {
        record_->border = drawing;
        ++record_->draws;
    }
};

class SimDimWindow final : public SimOverlayWindow<DimWindow> {
public:
    using SimOverlayWindow::SimOverlayWindow;
    void draw(const DimDrawing& drawing) override {
        record_->dim = drawing;
        ++record_->draws;
    }
};

class SimOverlayWindows final : public OverlayWindows {
public:
    [[nodiscard]] std::unique_ptr<BorderWindow> makeBorderWindow() override {
        return std::make_unique<SimBorderWindow>(remember(borders));
    }
    [[nodiscard]] std::unique_ptr<DimWindow> makeDimWindow() override {
        return std::make_unique<SimDimWindow>(remember(dims));
    }
    [[nodiscard]] std::unique_ptr<ShieldPanel> makeShieldPanel() override {
        return std::make_unique<SimOverlayWindow<ShieldPanel>>(remember(panels));
    }

    std::vector<std::shared_ptr<SimOverlayRecord>> borders;
    std::vector<std::shared_ptr<SimOverlayRecord>> dims;
    std::vector<std::shared_ptr<SimOverlayRecord>> panels;

private:
    static std::shared_ptr<SimOverlayRecord> remember(std::vector<std::shared_ptr<SimOverlayRecord>>& made) {
        made.push_back(std::make_shared<SimOverlayRecord>());
        return made.back();
    }
};

}  // namespace halterby::sim

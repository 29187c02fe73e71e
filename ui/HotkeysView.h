#pragma once

// The Hotkeys tab: the three global hotkeys, each recorded from the next combination pressed
// in Halterby or cleared, and the modifier that frees the cursor while held. While a recording
// is under way the hotkeys are suspended, so Halterby's own grabs cannot take the combination
// being recorded.

#include <map>
#include <optional>

#include <QWidget>

#include "model/HotkeyManager.h"
#include "ui/UiContext.h"

class QComboBox;
class QKeyEvent;

namespace halterby::ui {

class HotkeyRow;

class HotkeysView final : public QWidget {
    Q_OBJECT
public:
    using Role = HotkeyManager::Role;

    explicit HotkeysView(UiContext& context, QWidget* parent = nullptr);
    ~HotkeysView() override;

    /// The role whose combination is being recorded; absent when none is.
    [[nodiscard]] std::optional<Role> capturingFor() const { return capturingFor_; }

protected:
    /// Watches Halterby's own key presses while a recording is under way, and takes them.
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Leaving the tab ends a recording.
    void hideEvent(QHideEvent* event) override;

private:
    [[nodiscard]] QWidget* hotkeyRows();
    [[nodiscard]] QWidget* holdToReleaseRow();
    void record(Role role);
    void handleKeyPress(const QKeyEvent& event);
    /// Stores the combination, registers the hotkeys again and ends the recording.
    void apply(Role role, const Hotkey& hotkey);
    void clear(Role role);
    /// Ends a recording under way, giving the hotkeys back.
    void stopRecording();
    void refreshRows();

    UiContext& context_;
    std::map<Role, HotkeyRow*> rows_;
    QComboBox* holdToRelease_ = nullptr;
    std::optional<Role> capturingFor_;
    QString hint_;  // why the last key pressed while recording was refused
};

}  // namespace halterby::ui

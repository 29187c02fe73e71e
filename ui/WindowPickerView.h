#pragma once

// The window picker: a floating window with a search field, a grid of window tiles and, while
// window pictures cannot be taken, a banner saying so. A click on a tile makes that window the
// target, arms the lock and closes the picker. Built once and kept: closing hides it and puts
// away what only drawing needs (its X window and backing store, the tiles' pixmaps, Qt's
// pixmap cache), a few megabytes the next showing makes again in a few milliseconds.

#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "model/WindowInfo.h"
#include "ui/UiContext.h"

class QLineEdit;
class QListView;
class QPushButton;
class QTimer;

namespace halterby::ui {

class WindowTileModel;
class WindowTileDelegate;

class WindowPickerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int initialWidth = 720;
    static constexpr int initialHeight = 520;
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 480;

    explicit WindowPickerView(UiContext& context, QWidget* parent = nullptr);
    ~WindowPickerView() override;

    /// Shows the window (centred on the primary screen the first time), raised and active.
    void present();
    /// Lists the windows again; with `forceThumbnails` also empties the thumbnail cache and asks
    /// for a new picture of every listed window.
    void refresh(bool forceThumbnails);
    /// Makes the window the target and arms, then closes the picker. A window that has gone
    /// since the listing changes nothing; the list is read again. With a choice handler set, the
    /// picker closes and hands the window to it instead.
    void select(const WindowInfo& window);
    /// Picks a window for `onChosen` rather than locking onto it; the title says what for.
    void chooseFor(const QString& title, std::function<void(const WindowInfo&)> onChosen);

    [[nodiscard]] const std::vector<WindowInfo>& windows() const { return windows_; }
    /// The windows the search leaves, as the grid shows them.
    [[nodiscard]] const std::vector<WindowInfo>& filtered() const;
    [[nodiscard]] int thumbVersion() const;
    [[nodiscard]] QListView* grid() const { return grid_; }
    [[nodiscard]] QLineEdit* searchField() const { return search_; }

signals:
    /// The picker drew itself after being shown (once per showing).
    void framePainted();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applySearch();
    void spinOnce();
    /// Picks the tile the keyboard is on, if any.
    void selectCurrent();
    /// How many tiles the grid's first row holds.
    [[nodiscard]] int tileColumnsShown() const;
    void thumbnailLanded(std::uint32_t windowID);
    /// Empties the thumbnail cache and gives its memory back to the system.
    void letGoOfThumbnails();
    /// Once closed: lets go of everything drawing made, the X window and its backing store too.
    void putAway();

    UiContext& context_;
    std::vector<WindowInfo> windows_;
    QPointer<WindowTileModel> model_;
    WindowTileDelegate* delegate_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* grid_ = nullptr;
    QWidget* banner_ = nullptr;
    QTimer* spinner_ = nullptr;
    int spinnerAngle_ = 0;
    bool hasBeenPlaced_ = false;
    bool awaitsFirstPaint_ = false;
    std::function<void(const WindowInfo&)> onChosen_;
};

}  // namespace halterby::ui

/*
 * Shows the open windows as a searchable grid of tiles and hands the one picked to the app state
 * or to a handler. Each showing lists the windows, filters them through the search text into the
 * model and asks for new pictures, which arrive later through callbacks and are drawn by the
 * delegate. Keys and clicks on the child widgets come through one event filter and end in select,
 * which closes the picker unless the window has gone. Hiding drops the pictures at once and the
 * native window a little later, from the event loop.
 */
#include "ui/WindowPickerView.h"

#include <malloc.h>

#include <algorithm>

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/Accessibility.h"
#include "ui/Binding.h"
#include "ui/KeyboardUse.h"
#include "ui/PermissionHelpDialog.h"
#include "ui/Style.h"
#include "ui/Symbols.h"
#include "ui/WindowTileDelegate.h"
#include "ui/WindowTileModel.h"
#include "ui/WindowTiles.h"

namespace halterby::ui {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// The tile grid: as many columns as fit (tileColumns), the tiles centred with the insets
/// around them, every tile one cell.
class WindowGrid final : public QListView {
public:
    explicit WindowGrid(QWidget* parent) : QListView(parent) {
        setViewMode(QListView::ListMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setUniformItemSizes(true);
        setSpacing(0);
        setMovement(QListView::Static);
        // No selection to show: the current tile is the keyboard's, marked by the delegate.
        setSelectionMode(QAbstractItemView::NoSelection);
        setFocusPolicy(Qt::StrongFocus);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setFrameShape(QFrame::NoFrame);
        setMouseTracking(true);
        viewport()->setAttribute(Qt::WA_Hover);
    }

protected:
    // Works out the cell size before the base class lays the tiles out, so the layout already uses
    // the new grid. A cell is one tile plus one spacing, and WindowTileDelegate::tileRect takes
    // that spacing off again when drawing, so the two must agree on tiles::spacing.
    void resizeEvent(QResizeEvent* event) override {
        // A few pixels to spare: the list view wraps a row that would fill the width exactly.
        const int available = width() - verticalScrollBar()->sizeHint().width() - 6;
        const TileColumns columns = tileColumns(available);
        const int half = tiles::spacing / 2;
        const int cellWidth = columns.tileWidth + tiles::spacing;
        const int used = columns.count * cellWidth;
        // The first cell brings half a spacing of its own on the left. Taking it off the margin
        // puts the tile's visible edge, not the cell's, at leftMargin; the top and bottom insets
        // below are reduced for the same reason.
        const int left = columns.leftMargin - half;
        // Two pixels to spare on the right, so that a row that fits exactly is not wrapped.
        setViewportMargins(left, tiles::inset - half, std::max(0, available - left - used - 2),
                           tiles::inset - half);
        // The cast gives null while the view still has another delegate, and then only the grid
        // size is set.
        if (auto* delegate = qobject_cast<WindowTileDelegate*>(itemDelegate()))
            delegate->setCellWidth(cellWidth);
        setGridSize({cellWidth, WindowTileDelegate::tileHeight() + tiles::spacing});
        QListView::resizeEvent(event);
    }
};

}  // namespace

WindowPickerView::WindowPickerView(UiContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint),
      context_(context) {
    setObjectName(QStringLiteral("windowPicker"));
    letReturnPressButtons();
    markAsFrame(this);
    setWindowTitle(QStringLiteral("Pick a window"));
    setAccessibleName(QStringLiteral("Pick a window"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(initialWidth, initialHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Search bar.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("searchBar"));
    bar->setAutoFillBackground(true);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 12, 12, 12);
    auto* glass = new QLabel(bar);
    glass->setPixmap(symbol("magnifyingglass", colors::secondary()).pixmap(16, 16));
    search_ = new QLineEdit(bar);
    search_->setObjectName(QStringLiteral("search"));
    search_->setAccessibleName(qs(tiles::searchPlaceholder));
    search_->setPlaceholderText(qs(tiles::searchPlaceholder));
    search_->setFrame(false);
    search_->setClearButtonEnabled(true);
    auto* refreshButton = new QPushButton(QStringLiteral("Refresh"), bar);
    refreshButton->setObjectName(QStringLiteral("refresh"));
    barLayout->addWidget(glass);
    barLayout->addWidget(search_, 1);
    barLayout->addWidget(refreshButton);
    layout->addWidget(bar);

    // Grid.
    model_ = new WindowTileModel(context_.appState.thumbnailService, context_.applicationIcons, this);
    delegate_ = new WindowTileDelegate(*model_, this);
    grid_ = new WindowGrid(this);
    grid_->setObjectName(QStringLiteral("windowGrid"));
    grid_->setAccessibleName(QStringLiteral("Windows"));
    grid_->setModel(model_);
    grid_->setItemDelegate(delegate_);
    // The viewport receives the mouse and paint events, the grid itself the keys and focus, so
    // both are watched. The filters go in only after grid_ is set, because eventFilter reads it
    // for whichever object is watched.
    grid_->viewport()->installEventFilter(this);
    grid_->installEventFilter(this);
    search_->installEventFilter(this);
    layout->addWidget(grid_, 1);

    // Banner.
    banner_ = new QWidget(this);
    banner_->setObjectName(QStringLiteral("screenRecordingBanner"));
    banner_->setAutoFillBackground(true);
    auto* bannerLayout = new QHBoxLayout(banner_);
    bannerLayout->setContentsMargins(10, 10, 10, 10);
    auto* info = new QLabel(banner_);
    info->setPixmap(symbol("info.circle", colors::secondary()).pixmap(16, 16));
    QLabel* text = label(qs(tiles::bannerText), TextStyle::callout, QFont::Normal, true);
    text->setWordWrap(true);
    // Linux has no settings pane for this; the help says what the session lacks instead.
    auto* howToEnable = new QPushButton(QStringLiteral("How to enable\u2026"), banner_);
    howToEnable->setObjectName(QStringLiteral("howToEnable"));
    howToEnable->setFlat(true);
    bannerLayout->addWidget(info);
    bannerLayout->addWidget(text, 1);
    bannerLayout->addWidget(howToEnable);
    layout->addWidget(banner_);

    spinner_ = new QTimer(this);
    spinner_->setInterval(90);

    connect(search_, &QLineEdit::textChanged, this, [this] { applySearch(); });
    connect(refreshButton, &QPushButton::clicked, this, [this] { refresh(true); });
    connect(howToEnable, &QPushButton::clicked, this, [this] {
        showPermissionHelp(context_.appState.permissions, PermissionKind::screenRecording, this);
    });
    connect(spinner_, &QTimer::timeout, this, [this] { spinOnce(); });
    // The banner and the spinner are opposites of one value: without the permission the banner
    // shows and no tile claims to be waiting for a picture.
    follow(this, context_.appState.permissions.screenRecordingGranted, [this](bool granted) {
        banner_->setVisible(!granted);
        model_->setShowsSpinner(granted);
    });
}

WindowPickerView::~WindowPickerView() = default;

const std::vector<WindowInfo>& WindowPickerView::filtered() const {
    return model_->windows();
}

int WindowPickerView::thumbVersion() const {
    return model_->thumbVersion();
}

void WindowPickerView::present() {
    // Centred only once, so later showings do not pull the picker back to the middle after the
    // user has moved it.
    if (!hasBeenPlaced_) {
        hasBeenPlaced_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void WindowPickerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Raised before anything is drawn, so that the first viewport paint of this showing emits
    // framePainted and later ones do not.
    awaitsFirstPaint_ = true;
    refresh(true);
    search_->setFocus(Qt::OtherFocusReason);
}

void WindowPickerView::refresh(bool forceThumbnails) {
    // The full list is kept in windows_ and the model gets the filtered one, so typing in the
    // search filters again without another enumeration.
    windows_ = context_.appState.windowService.enumerate();
    applySearch();
    if (!forceThumbnails) return;
    WindowThumbnailService& thumbnails = context_.appState.thumbnailService;
    thumbnails.clearCache();
    delegate_->forgetPictures();
    // A picture can land after the picker is deleted, so the callback holds a QPointer and checks
    // it. It also takes the id by value, as windows_ may have been replaced by then.
    const QPointer<WindowPickerView> view = this;
    const double ratio = devicePixelRatioF();
    for (const WindowInfo& window : windows_) {
        const std::uint32_t id = window.id;
        thumbnails.requestRefresh(id, thumbnailSideFor(window.bounds, ratio),
                                  [view, id](const std::optional<Image>&) {
                                      if (view) view->thumbnailLanded(id);
                                  });
    }
    // One timer turns the spinners of all tiles; spinOnce stops it when nothing is in flight any
    // more.
    if (!spinner_->isActive()) spinner_->start();
}

void WindowPickerView::thumbnailLanded(std::uint32_t windowID) {
    model_->thumbnailLanded(windowID);
    // A picture that comes in after the picker closed is not kept: the next showing asks for
    // every picture afresh anyway.
    if (!isVisible()) letGoOfThumbnails();
}

void WindowPickerView::letGoOfThumbnails() {
    WindowThumbnailService& thumbnails = context_.appState.thumbnailService;
    delegate_->forgetPictures();
    // With an empty cache there is nothing to hand back, so the heap trim is skipped. The
    // delegate's scaled copies go first in either case.
    if (thumbnails.cache().empty()) return;
    thumbnails.clearCache();
    // The pictures were freed, but the allocator keeps the pages for later; hand them back.
    ::malloc_trim(0);
}

void WindowPickerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    letGoOfThumbnails();
    // Not from inside the hiding: Qt is still working on the window.
    if (!isVisible()) QTimer::singleShot(0, this, [this] { putAway(); });
}

void WindowPickerView::putAway() {
    // The picker may have been shown again between the hiding and this deferred call, and its
    // native window must then stay.
    if (isVisible()) return;
    delegate_->forgetEverything();
    // Mostly the style's pieces the picker drew; whatever else needs them draws them again.
    QPixmapCache::clear();
    // The X window goes with its backing store (the window's size in shared memory); showing
    // makes a new one, as the first showing did.
    if (windowHandle() != nullptr) destroy();
    ::malloc_trim(0);
}

void WindowPickerView::applySearch() {
    model_->setWindows(filterWindows(windows_, search_->text().toStdString()));
    // A new list starts the keyboard on its first tile.
    if (model_->rowCount() > 0) grid_->setCurrentIndex(model_->index(0, 0));
}

// Counts the leading tiles that share the first tile's top edge. With seven tiles in rows of
// three, tiles 0 to 2 have the same top and tile 3 lies lower, so the answer is 3. An empty grid
// gives 1.
int WindowPickerView::tileColumnsShown() const {
    const QModelIndex first = model_->index(0, 0);
    if (!first.isValid()) return 1;
    const int top = grid_->visualRect(first).top();
    int count = 0;
    while (count < model_->rowCount() && grid_->visualRect(model_->index(count, 0)).top() == top) ++count;
    return std::max(count, 1);
}

void WindowPickerView::spinOnce() {
    // Asks about the full list, not the filtered one, so the timer keeps running for pictures of
    // windows the search hides now but may show again.
    const bool waiting = std::any_of(windows_.begin(), windows_.end(), [this](const WindowInfo& w) {
        return context_.appState.thumbnailService.isInFlight(w.id);
    });
    if (!waiting || !isVisible()) {
        spinner_->stop();
        return;
    }
    if (!model_->showsSpinner()) return;
    // A step of 45 degrees is one of the spinner's eight spokes: 315 is followed by 0. At 90 ms a
    // step, a full turn takes 720 ms.
    spinnerAngle_ = (spinnerAngle_ + 45) % 360;
    delegate_->setSpinnerAngle(spinnerAngle_);
    grid_->viewport()->update();
}

void WindowPickerView::chooseFor(const QString& title, std::function<void(const WindowInfo&)> onChosen) {
    setWindowTitle(title);
    setAccessibleName(title);
    onChosen_ = std::move(onChosen);
}

void WindowPickerView::select(const WindowInfo& window) {
    if (onChosen_) {
        // Copied first: the handler may delete the picker.
        const auto chosen = onChosen_;
        // Closed before the handler runs, as nothing of this object may be touched afterwards. The
        // window argument must therefore not live in the picker, which is why selectCurrent and
        // the click handling pass a local copy.
        close();
        chosen(window);
        return;
    }
    if (!context_.appState.chooseWindow(window.id)) {
        context_.log.main.info("The picked window has gone; listing the windows again");
        // Only the list is read again; the pictures already taken are kept, and the picker stays
        // open for another choice.
        refresh(false);
        return;
    }
    close();
}

void WindowPickerView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WindowPickerView::selectCurrent() {
    if (const WindowInfo* window = model_->window(grid_->currentIndex())) {
        // Copied because select may refresh the list, which replaces the model's windows and would
        // leave the pointer dangling.
        const WindowInfo picked = *window;
        select(picked);
    }
}

// Returning true ends the event here, so the child widget does not act on it too; whatever is not
// handled goes on to the base class at the end.
bool WindowPickerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // With nothing found, Return and Down are left to the search field itself.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && model_->rowCount() > 0) {
            // Enter in the search picks what it found first.
            grid_->setCurrentIndex(model_->index(0, 0));
            selectCurrent();
            return true;
        }
        if ((key == Qt::Key_Down || key == Qt::Key_PageDown) && model_->rowCount() > 0) {
            grid_->setFocus(Qt::TabFocusReason);
            return true;
        }
    } else if (watched == grid_ && event->type() == QEvent::FocusIn) {
        // Arriving by Tab or Down puts the keyboard on a tile at once, so it shows where it is.
        if (!grid_->currentIndex().isValid() && model_->rowCount() > 0)
            grid_->setCurrentIndex(model_->index(0, 0));
    } else if (watched == grid_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            selectCurrent();
            return true;
        }
        // In rows of three, tiles 0 to 2 leave the grid, while from tile 3 the list view moves up
        // as usual. With no current tile the row is -1, which also leads to the search.
        if (key == Qt::Key_Up && grid_->currentIndex().row() < tileColumnsShown()) {
            // Up from the first row goes back to the search.
            search_->setFocus(Qt::BacktabFocusReason);
            return true;
        }
    }
    if (watched == grid_->viewport()) {
        if (event->type() == QEvent::Paint && awaitsFirstPaint_) {
            awaitsFirstPaint_ = false;
            // The filter sees the paint event before the viewport handles it. Deferring the signal
            // to the event loop lets the drawing happen first.
            QTimer::singleShot(0, this, [this] { emit framePainted(); });
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // A click anywhere on a tile's card picks it; the gaps between cards pick nothing.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            const QModelIndex index = grid_->indexAt(at);
            // indexAt answers for the whole cell, including its share of the gap, so the point is
            // tested against the card's own rectangle as well.
            if (mouse->button() == Qt::LeftButton && index.isValid() &&
                WindowTileDelegate::tileRect(grid_->visualRect(index)).contains(at)) {
                if (const WindowInfo* window = model_->window(index)) {
                    const WindowInfo picked = *window;
                    select(picked);
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace halterby::ui

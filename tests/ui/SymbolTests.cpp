// Halterby's own symbols take the colour of the row they are drawn on: the text colour on a
// plain row, the highlighted text colour on a selected or highlighted one.

#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPalette>

#include "tests/support/CaseName.h"
#include "tests/ui/UiFixture.h"
#include "ui/MainWindow.h"
#include "ui/Style.h"
#include "ui/Symbols.h"

namespace halterby::ui::test {
namespace {

/// The colour most of the picture's opaque pixels have.
QColor inkOf(const QImage& picture) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.alpha() > 250) ++counts[c.rgb()];
        }
    }
    if (counts.empty()) return {};
    return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                      return a.second < b.second;
                  })->first);
}

struct ModeCase {
    const char* name;
    QIcon::Mode mode;
    QPalette::ColorRole expected;
};

class SymbolOnRows : public testing::TestWithParam<ModeCase> {};

TEST_P(SymbolOnRows, TakesTheRowsTextColour) {
    // A dark highlight with light text, as in most themes, and a dark text colour elsewhere.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    palette.setColor(QPalette::Highlight, QColor(30, 90, 200));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    QApplication::setPalette(palette);
    const QColor ink = inkOf(symbol("gear").pixmap(QSize(32, 32), GetParam().mode).toImage());
    QApplication::setPalette(QPalette());
    EXPECT_EQ(ink.name(), palette.color(GetParam().expected).name());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SymbolOnRows,
    testing::Values(ModeCase{"plain", QIcon::Normal, QPalette::WindowText},
                    ModeCase{"selectedListRow", QIcon::Selected, QPalette::HighlightedText},
                    ModeCase{"highlightedMenuItem", QIcon::Active, QPalette::HighlightedText}),
    CaseName{});

class SidebarIcons : public UiFixture {
protected:
    void TearDown() override { QApplication::setPalette(QPalette()); }
};

// Measured on screen: the selected sidebar row's icon stands out from the row's highlight, a
// deep blue here as in many themes.
TEST_F(SidebarIcons, TheSelectedRowsIconReadsOnItsHighlight) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    palette.setColor(QPalette::Highlight, QColor(25, 55, 130));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    QApplication::setPalette(palette);
    launch();
    MainWindow window(*context);
    window.show();
    settle();
    QListWidget* sidebar = window.sidebar();
    const QRect row = sidebar->visualItemRect(sidebar->item(0));
    const QImage picture = sidebar->viewport()->grab(row).toImage();
    const QColor highlight = sidebar->palette().color(QPalette::Highlight);
    // The icon sits at the row's start; its ink is the colour that differs most from the highlight.
    double best = 1;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < std::min(picture.width(), sidebar->iconSize().width() + 6); ++x)
            best = std::max(best, colors::contrast(picture.pixelColor(x, y), highlight));
    }
    EXPECT_GE(best, 3.0) << "the selected row's icon melts into the highlight";
}

}  // namespace
}  // namespace halterby::ui::test

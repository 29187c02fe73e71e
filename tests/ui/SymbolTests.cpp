// Halterby's own symbols take the colour of the row they are drawn on: the text colour on a
// plain row, the highlighted text colour on a selected or highlighted one.

#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QListWidget>
#include <QPalette>
#include <QTemporaryDir>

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

/// Icons where themes are looked for: `files` are paths under `root` ("Theme/scalable/apps/x.svg"),
/// each theme's directories described in its index.
void writeIcons(const QString& root, const QStringList& files) {
    for (const QString& file : files) {
        const QString path = root + QLatin1Char('/') + file;
        const QString theme = file.section(QLatin1Char('/'), 0, 0);
        const QString directory = file.section(QLatin1Char('/'), 1, 2);
        QDir(root).mkpath(theme + QLatin1Char('/') + directory);
        QFile index(root + QLatin1Char('/') + theme + QStringLiteral("/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=" + theme.toUtf8() + "\nDirectories=" + directory.toUtf8() + "\n\n[" +
                    directory.toUtf8() + "]\nSize=16\nType=Scalable\n");
        QFile picture(path);
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"/>)");
    }
}

// The theme's answers are kept, yet icons installed afterwards where themes are looked for (the
// program's own beside its other icons, a standard one in the user's theme) are found, and
// ones gone are no longer named.
TEST(SymbolThemes, FollowWhatIsInstalled) {
    QTemporaryDir bare;
    QTemporaryDir supplied;
    ASSERT_TRUE(bare.isValid() && supplied.isValid());
    writeIcons(bare.path(), {QStringLiteral("Chosen/scalable/apps/unrelated.svg")});
    writeIcons(supplied.path(), {QStringLiteral("Chosen/scalable/apps/go-home.svg"),
                                 QStringLiteral("hicolor/symbolic/apps/halterby-macwindow-symbolic.svg")});
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("Chosen"));
    struct Step {
        const QTemporaryDir& root;
        QString house;
        QString window;
    };
    for (const Step& step :
         {Step{bare, {}, {}},
          Step{supplied, QStringLiteral("go-home"), QStringLiteral("halterby-macwindow-symbolic")},
          Step{bare, {}, {}}}) {
        QIcon::setThemeSearchPaths({step.root.path()});
        EXPECT_EQ(symbol("house").name(), step.house) << step.root.path().toStdString();
        EXPECT_EQ(symbol("macwindow").name(), step.window) << step.root.path().toStdString();
    }
    QIcon::setThemeName(themeName);
    QIcon::setThemeSearchPaths(searchPaths);
}

}  // namespace
}  // namespace halterby::ui::test

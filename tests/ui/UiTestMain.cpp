// The interface's tests run inside a QApplication on Qt's offscreen platform (no X server
// needed), unless QT_QPA_PLATFORM says otherwise. HALTERBY_TEST_LOOK ("dark1x", "light2x",
// "dark2x") gives them a dark palette, as a dark desktop theme would, and twice the pixels, for
// the pictures of those looks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const char* lookSet = std::getenv("HALTERBY_TEST_LOOK");
    const std::string look = lookSet != nullptr ? lookSet : "";
    if (look.ends_with("2x")) ::setenv("QT_SCALE_FACTOR", "2", 1);
    QApplication app(argc, argv);
    if (look.starts_with("dark")) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(30, 30, 32));
        dark.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(55, 55, 58));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        dark.setColor(QPalette::Highlight, QColor(61, 126, 240));
        dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
        dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
        dark.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
        dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
        dark.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
        dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
        dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
        QApplication::setPalette(dark);
    }
    return RUN_ALL_TESTS();
}

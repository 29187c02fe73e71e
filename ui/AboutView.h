#pragma once

// The About tab: the program's picture, name, one line on what it does, its version and three
// statements of how the lock behaves. Static.

#include <QWidget>

namespace halterby::ui {

class AboutView final : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(QWidget* parent = nullptr);
};

}  // namespace halterby::ui

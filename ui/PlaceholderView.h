#pragma once

// Stands in for a section that is not built yet: its name and a plain note.

#include <QWidget>

#include "ui/Tab.h"

namespace halterby::ui {

class PlaceholderView final : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderView(Tab tab, QWidget* parent = nullptr);
};

}  // namespace halterby::ui

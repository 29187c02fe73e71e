#pragma once

// One row of the profile list: the mode's picture, the name over the application ID, and a
// yellow bolt when the profile applies by itself.

#include <QWidget>

#include "model/Profile.h"

namespace halterby::ui {

class ProfileRow final : public QWidget {
    Q_OBJECT
public:
    explicit ProfileRow(const Profile& profile, QWidget* parent = nullptr);
};

}  // namespace halterby::ui

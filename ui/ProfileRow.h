#pragma once

// One row of the profile list: the mode's picture, the name over the application ID it matches,
// a mark when no running window has that ID, and a yellow bolt when the profile applies by
// itself.

#include <QWidget>

#include "model/Profile.h"

namespace halterby::ui {

class ProfileRow final : public QWidget {
    Q_OBJECT
public:
    /// `isRunning`: some listed window has the profile's application ID.
    ProfileRow(const Profile& profile, bool isRunning, QWidget* parent = nullptr);

    /// What the mark says when no running window has the profile's application ID.
    [[nodiscard]] static QString notRunningText(const Profile& profile);
};

}  // namespace halterby::ui

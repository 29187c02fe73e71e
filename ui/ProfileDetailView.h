#pragma once

// The form of one profile: who it is for and what it does. Every change, each keystroke
// included, is written back through the profile store; the form follows the stored profile.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "model/Profile.h"
#include "ui/UiContext.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;

namespace halterby::ui {

class ProfileDetailView final : public QWidget {
    Q_OBJECT
public:
    ProfileDetailView(UiContext& context, const Uuid& id, QWidget* parent = nullptr);

    [[nodiscard]] const Uuid& profileID() const { return id_; }

private:
    [[nodiscard]] QWidget* identitySection();
    [[nodiscard]] QWidget* behaviorSection();
    [[nodiscard]] QLineEdit* textField(const QString& name, std::string Profile::*field);
    /// Changes the stored profile and writes it back; nothing when it is gone.
    void edit(const std::function<void(Profile&)>& change);
    void showProfile(const Profile& profile);

    UiContext& context_;
    Uuid id_;
    std::vector<std::pair<QLineEdit*, std::string Profile::*>> fields_;
    QComboBox* mode_ = nullptr;
    QFormLayout* behavior_ = nullptr;
    QLineEdit* titleHint_ = nullptr;
    QCheckBox* autoActivate_ = nullptr;
    QCheckBox* enableOverlay_ = nullptr;
};

}  // namespace halterby::ui

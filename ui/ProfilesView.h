#pragma once

// The Profiles tab: the profiles in the user's order beside the form of the selected one; a
// profile is added blank ("plus"), for an installed application ("Pick app…") or for the
// application of a running window ("From window…"), and deleted ("minus"). Each row shows the
// application ID its profile matches, marked when no running window has it.

#include <optional>

#include <QWidget>

#include "model/Profile.h"
#include "ui/UiContext.h"

class QListWidget;
class QToolButton;
class QVBoxLayout;

namespace halterby::ui {

class ApplicationPickerDialog;
class ProfileDetailView;
class WindowPickerView;

class ProfilesView final : public QWidget {
    Q_OBJECT
public:
    /// The list of profiles: narrow, so that the form beside it has room in the smallest window.
    static constexpr int minimumListWidth = 160;
    static constexpr int listWidth = 176;

    explicit ProfilesView(UiContext& context, QWidget* parent = nullptr);

    /// The selected profile's id; it may name a profile that is gone.
    [[nodiscard]] const std::optional<Uuid>& selectedID() const { return selectedID_; }
    /// The form shown; nullptr while the empty-state panel shows.
    [[nodiscard]] ProfileDetailView* detail() const { return detail_; }
    /// "Pick app…" while it is open; nullptr otherwise.
    [[nodiscard]] ApplicationPickerDialog* applicationPicker() const { return picker_; }
    /// The window picker of "From window…" once it has been opened; nullptr before.
    [[nodiscard]] WindowPickerView* windowPicker() const { return windowPicker_; }

private:
    [[nodiscard]] QWidget* leftPane();
    [[nodiscard]] QWidget* emptyState();
    void addProfile(Profile profile);
    void deleteSelected();
    void pickApp();
    /// Offers the running windows, as the window picker shows them; the one picked gives a new
    /// profile its application ID and name.
    void pickWindow();
    void select(std::optional<Uuid> id);
    void showProfiles(const Settings& settings);
    /// The form of the selected profile, or the empty-state panel when it is not stored.
    void showDetail(const Settings& settings);

    UiContext& context_;
    QListWidget* list_ = nullptr;
    QToolButton* minus_ = nullptr;
    QVBoxLayout* rightPane_ = nullptr;
    QWidget* emptyState_ = nullptr;
    ProfileDetailView* detail_ = nullptr;
    ApplicationPickerDialog* picker_ = nullptr;
    WindowPickerView* windowPicker_ = nullptr;
    std::optional<Uuid> selectedID_;
};

}  // namespace halterby::ui

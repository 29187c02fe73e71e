#pragma once

// "Pick app…": the installed applications by name and icon, narrowed by a search, and a way to
// take a desktop entry from anywhere. Chosen, it gives the entry's file; cancelled, nothing.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QDialog>

#include "platform/InstalledApplications.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace halterby::ui {

class ApplicationPickerDialog final : public QDialog {
    Q_OBJECT
public:
    ApplicationPickerDialog(InstalledApplications& applications, QWidget* parent = nullptr);

    /// The desktop entry chosen; absent until one is.
    [[nodiscard]] const std::optional<std::filesystem::path>& chosenFile() const { return chosen_; }
    /// Asks for a desktop entry anywhere ("Browse…"); absent when the user cancels. A file
    /// dialog unless replaced.
    std::function<std::optional<std::filesystem::path>()> chooseFile;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void filter(const QString& search);
    void choose(std::optional<std::filesystem::path> file);

    std::vector<InstalledApplication> applications_;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* choose_ = nullptr;
    std::optional<std::filesystem::path> chosen_;
};

}  // namespace halterby::ui

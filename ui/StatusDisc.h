#pragma once

// The Home tab's round status picture: a 72 × 72 disc in a faint tint with a lock symbol
// centred on it, in the accent colour while the pointer is held and grey otherwise.

#include <string>

#include <QWidget>

namespace halterby::ui {

class StatusDisc final : public QWidget {
    Q_OBJECT
public:
    explicit StatusDisc(QWidget* parent = nullptr);

    /// `symbolName` is "lock.fill", "lock.open" or "lock.slash".
    void show(const std::string& symbolName, bool isConfining);
    [[nodiscard]] const std::string& symbolName() const { return symbolName_; }
    [[nodiscard]] bool isConfining() const { return isConfining_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbolName_ = "lock.slash";
    bool isConfining_ = false;
};

}  // namespace halterby::ui

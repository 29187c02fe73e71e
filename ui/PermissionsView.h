#pragma once

// The Permissions tab: whether this session allows Accessibility (required: the pointer can be
// held) and Screen Recording (optional: window pictures), with what to do about each.

#include <QWidget>

#include "ui/UiContext.h"

namespace halterby::ui {

class PermissionRow;

class PermissionsView final : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsView(UiContext& context, QWidget* parent = nullptr);

    [[nodiscard]] PermissionRow* accessibilityRow() const { return accessibility_; }
    [[nodiscard]] PermissionRow* screenRecordingRow() const { return screenRecording_; }

private:
    UiContext& context_;
    PermissionRow* accessibility_ = nullptr;
    PermissionRow* screenRecording_ = nullptr;
};

}  // namespace halterby::ui

#pragma once

// A small dialog that explains a permission: what this session lacks and how to get it.

#include <QDialog>

#include "services/PermissionsService.h"
#include "ui/PermissionHelp.h"

namespace halterby::ui {

class PermissionHelpDialog final : public QDialog {
    Q_OBJECT
public:
    PermissionHelpDialog(const PermissionHelp& help, QWidget* parent = nullptr);
};

/// Opens the explanation of `kind` for what `permissions` reports now; it deletes itself when
/// closed.
PermissionHelpDialog* showPermissionHelp(const PermissionsService& permissions, PermissionKind kind,
                                         QWidget* parent);

}  // namespace halterby::ui

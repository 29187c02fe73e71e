/*
 * Shows a permission's help texts in a modal dialog with a Close button. The free function reads
 * the permissions service, has the matching help function compose the texts, and opens the dialog
 * without waiting for it. The texts are a snapshot: an open dialog does not change when the
 * permission does.
 */
#include "ui/PermissionHelpDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/Style.h"
#include "ui/Symbols.h"

namespace halterby::ui {

PermissionHelpDialog::PermissionHelpDialog(const PermissionHelp& help, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("permissionHelp"));
    setWindowTitle(QString::fromStdString(help.title));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(symbol("lock.shield", colors::accent()).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* headline = label(QString::fromStdString(help.headline), TextStyle::headline);
    headline->setObjectName(QStringLiteral("headline"));
    auto* body = label(QString::fromStdString(help.body), TextStyle::body);
    body->setObjectName(QStringLiteral("body"));
    // Lets the user copy from the explanation, which can contain a command to run.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(headline);
    texts->addWidget(body);
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close has the reject role in Qt, so the button box emits rejected, not accepted, when it is
    // pressed.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(460);
    setMaximumWidth(560);
}

PermissionHelpDialog* showPermissionHelp(const PermissionsService& permissions, PermissionKind kind,
                                         QWidget* parent) {
    const PermissionHelp help =
        kind == PermissionKind::accessibility
            ? accessibilityHelp(permissions.accessibilityGranted, permissions.accessibilityRefusal(),
                                permissions.pointerHoldingDescription())
            : screenRecordingHelp(permissions.screenRecordingGranted, permissions.screenCaptureDescription());
    auto* dialog = new PermissionHelpDialog(help, parent);
    // open() returns at once, so the dialog lives on the heap and frees itself on closing. Callers
    // must not use the returned pointer after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

}  // namespace halterby::ui

/*
 * Lays out the two permission rows and a Re-check button, and connects them to the permissions
 * service. Clicks go to the service or open a help dialog; the granted state comes back through
 * the two follow calls at the end, which are the only place that sets a row's badge. The outcome
 * of a prompt is the exception: it is written to the row straight after the call.
 */
#include "ui/PermissionsView.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Binding.h"
#include "ui/PermissionHelp.h"
#include "ui/PermissionHelpDialog.h"
#include "ui/PermissionRow.h"
#include "ui/Style.h"

namespace halterby::ui {

namespace {

// Adding the content to the layout makes the box its parent, so the box deletes it.
QGroupBox* untitledGroup(QWidget* content) {
    auto* box = new QGroupBox;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->addWidget(content);
    return box;
}

}  // namespace

PermissionsView::PermissionsView(UiContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("permissions"));
    // The click handlers below keep this reference, so the service has to outlive the view.
    PermissionsService& permissions = context_.appState.permissions;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(label(QStringLiteral("Permissions"), TextStyle::title2, QFont::DemiBold));

    // The subtitle is worked out once, here; a later change in how the pointer is held does not
    // alter it.
    accessibility_ = new PermissionRow(
        QStringLiteral("Accessibility"),
        QString::fromStdString(accessibilityPurpose(permissions.pointerHoldingDescription())),
        QStringLiteral("How to enable\u2026"),
        [this, &permissions] { showPermissionHelp(permissions, PermissionKind::accessibility, this); },
        QStringLiteral("Prompt"),
        [this, &permissions] {
            // The prompt comes first, so that the refusal and the granted flag read next are those
            // left after it.
            permissions.promptForAccessibility();
            const auto refusal = permissions.accessibilityRefusal();
            accessibility_->setPromptResult(QString::fromStdString(promptOutcome(
                permissions.accessibilityGranted, refusal ? std::optional(refusal->detail) : std::nullopt)));
        });
    // The short constructor is used, so this row has no prompt button and never shows a prompt
    // result.
    screenRecording_ = new PermissionRow(
        QStringLiteral("Screen Recording"),
        QStringLiteral(
            "Optional. Used only for live window thumbnails in the picker. Without it, you'll still "
            "see app names."),
        QStringLiteral("How to enable\u2026"),
        [this, &permissions] { showPermissionHelp(permissions, PermissionKind::screenRecording, this); });
    // Where the session grants by what it is, there is nobody to ask. Nobody is ever asked for
    // Screen Recording: each desktop decides it by what it offers, which the help explains.
    accessibility_->setPromptAvailable(permissions.canPromptForAccessibility());
    layout->addWidget(untitledGroup(accessibility_));
    layout->addWidget(untitledGroup(screenRecording_));

    auto* recheckRow = new QHBoxLayout;
    recheckRow->addStretch();
    auto* recheck = new QPushButton(QStringLiteral("Re-check"));
    recheck->setObjectName(QStringLiteral("recheck"));
    // The handler touches no row; a changed state reaches them through the follow calls below.
    connect(recheck, &QPushButton::clicked, this, [&permissions] { permissions.refresh(); });
    recheckRow->addWidget(recheck);
    layout->addLayout(recheckRow);
    layout->addStretch();

    // Both rows have to exist by now, as these callbacks use them without a null check.
    follow(this, permissions.accessibilityGranted,
           [this](bool granted) { accessibility_->setGranted(granted); });
    follow(this, permissions.screenRecordingGranted,
           [this](bool granted) { screenRecording_->setGranted(granted); });
}

}  // namespace halterby::ui

/*
 * Builds a modal dialog from the texts the caller supplies and turns the user's answer into a
 * number; it judges nothing about the certificates itself. RunTrustPanel stacks the message, one
 * framed block per certificate in chain order and the two buttons, then blocks in exec until the
 * dialog ends. An empty chain gives a panel without blocks.
 */
#include "ui/TrustPanel.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Alerts.h"

namespace ui {

namespace {

QString TrustText(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Plain text is forced because Qt otherwise guesses the format, and a certificate name that looks
// like markup would be rendered as such. A fixed label does not wrap, so its lines stay as given.
QLabel* TrustLabel(const QString& text, QWidget* parent, bool bold = false, bool fixed = false)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(!fixed);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = fixed ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : label->font();
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

int32_t RunTrustPanel(const std::vector<TrustPanelCertificate>& chain, const TrustPanelTexts& texts)
{
    if (!HasApplication())
        InitApplication();
    QDialog panel;
    panel.setObjectName("TrustPanel");
    panel.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&panel);
    layout->addWidget(TrustLabel(TrustText(texts.message), &panel, true));
    if (!texts.informative.empty())
        layout->addWidget(TrustLabel(TrustText(texts.informative), &panel));
    for (const TrustPanelCertificate& certificate : chain) {
        auto* frame = new QFrame(&panel);
        frame->setFrameShape(QFrame::StyledPanel);
        auto* block = new QVBoxLayout(frame);
        block->addWidget(TrustLabel(TrustText(certificate.subject), frame, true));
        block->addWidget(TrustLabel(TrustText(certificate.issuer), frame));
        block->addWidget(TrustLabel(TrustText(certificate.validity), frame));
        // The fingerprint in two lines of fixed width, so that its pairs can
        // be compared by eye.
        const QString fingerprint = TrustText(certificate.fingerprint);
        // The extra character keeps the middle separator on the first line. Twenty pairs joined by
        // single separators are 59 characters: 59 / 2 + 1 = 30, so ten pairs and their separators
        // come first and the second line starts with a whole pair.
        const qsizetype half = fingerprint.size() / 2 + 1;
        block->addWidget(TrustLabel(fingerprint.left(half) + "\n" + fingerprint.mid(half), frame, false, true));
        layout->addWidget(frame);
    }
    auto* buttons = new QDialogButtonBox(&panel);
    QPushButton* accept = buttons->addButton(TrustText(texts.defaultButton), QDialogButtonBox::AcceptRole);
    buttons->addButton(TrustText(texts.alternateButton), QDialogButtonBox::RejectRole);
    accept->setDefault(true);
    accept->setAutoDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &panel, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &panel, &QDialog::reject);
    layout->addWidget(buttons);
    accept->setFocus();
    return panel.exec() == QDialog::Accepted ? 1 : 0;
}

} // namespace ui

// SPDX-License-Identifier: MIT
#include "QtDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>

namespace tavo {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void TQtDialogs::ShowError(const std::string& Text) {
  // Shows a modal box with a single Ok button whose caption comes from kErrorCaption; exec blocks
  // until the user closes it.
  QMessageBox box(QMessageBox::Critical, Q(kErrorCaption), Q(Text), QMessageBox::Ok, fParent);
  // The object name lets the box be found by name, for example with findChild.
  box.setObjectName("errorBox");
  box.exec();
}

bool TQtDialogs::Confirm(const std::string& Text, const std::string& Caption) {
  QMessageBox box(QMessageBox::Question, Q(Caption), Q(Text), QMessageBox::Ok | QMessageBox::Cancel, fParent);
  box.setObjectName("questionBox");
  // Cancel is the default button, so Return declines; the result is true only when Ok itself was
  // pressed.
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

std::string TQtFileDialogs::ChooseInputFile(const std::string& Current) {
  // A cancelled picker yields an empty QString, which becomes the empty string the interface
  // promises.
  return QFileDialog::getOpenFileName(fParent, "Select file...", Q(Current)).toStdString();
}

std::string TQtFileDialogs::ChooseOutputFile(const std::string& Current) {
  QFileDialog dialog(fParent, "Save as...", Q(Current), "TAVO compressed file (*.lea)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("lea");
  // The window asks before overwriting, when the job is started.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // The selection is checked for emptiness before first(), because first() on an empty list is not
  // allowed.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
  return dialog.selectedFiles().first().toStdString();
}

std::string TQtFileDialogs::ChooseFolder(const std::string& Current) {
  // A cancelled picker yields an empty string here too.
  return QFileDialog::getExistingDirectory(fParent, "Select destination folder", Q(Current)).toStdString();
}

}  // namespace tavo

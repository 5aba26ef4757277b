// SPDX-License-Identifier: MIT
// Message, question and file dialogs of the window. Each sits behind an interface so
// that tests can answer in place of a user.
#pragma once

#include <string>

#include "frontend/Dialogs.h"

class QWidget;

namespace tavo {

// Message and question boxes, modal to the window.
class TQtDialogs final : public IDialogs {
 public:
  explicit TQtDialogs(QWidget* Parent = nullptr) : fParent(Parent) {}
  void SetParent(QWidget* Parent) { fParent = Parent; }

  void ShowError(const std::string& Text) override;
  bool Confirm(const std::string& Text, const std::string& Caption) override;

 private:
  QWidget* fParent;
};

// Pickers for the input file, the compressed file and the destination folder; each
// returns an empty string when the user cancels.
class IFileDialogs {
 public:
  virtual ~IFileDialogs() = default;
  virtual std::string ChooseInputFile(const std::string& Current) = 0;
  virtual std::string ChooseOutputFile(const std::string& Current) = 0;
  virtual std::string ChooseFolder(const std::string& Current) = 0;
};

class TQtFileDialogs final : public IFileDialogs {
 public:
  explicit TQtFileDialogs(QWidget* Parent = nullptr) : fParent(Parent) {}
  void SetParent(QWidget* Parent) { fParent = Parent; }

  std::string ChooseInputFile(const std::string& Current) override;
  std::string ChooseOutputFile(const std::string& Current) override;
  std::string ChooseFolder(const std::string& Current) override;

 private:
  QWidget* fParent;
};

}  // namespace tavo

// SPDX-License-Identifier: MIT
// A window in a fresh folder, with its own presets file and scripted dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <memory>
#include <string>
#include <vector>

#include "../frontend/TempDir.h"
#include "GuiSupport.h"

namespace tavo::test {

// Gives each test a window over a fresh temporary folder, with recorded dialogs and file pickers.
// MakeForm must run before any widget helper, because they all reach the widgets through Form.
class FormFixture : public ::testing::Test {
 protected:
  // Presets is the text of the presets file beside the "program"; null for none.
  void MakeForm(const char* Presets = nullptr, TPredictorFactory Predictor = {},
                const std::vector<std::string>& Args = {}) {
    // The presets text is written before the window is built, so the file is already there when
    // the form starts.
    if (Presets) WriteFile(IniPath(), Presets);
    TFormServices services;
    services.Dialogs = &Dialogs;
    services.FileDialogs = &Files;
    services.Predictor = std::move(Predictor);
    // Saved presets go to user.ini in the fresh folder, and tavo.ini is passed in the list beside
    // it.
    services.PresetFile = TPresetFile(Dir / "user.ini", {IniPath()});
    Form = std::make_unique<TMainForm>(std::move(services));
    Form->show();
    // Startup runs after show and receives the arguments. A valid command line starts a job from
    // here, as the job tests rely on.
    Form->Startup(Args);
  }

  std::string IniPath() const { return Dir / "tavo.ini"; }

  template <class W = QWidget>
  W* Widget(const char* Name) {
    W* w = Find<W>(*Form, Name);
    // A missing widget fails the test with its name and still returns null.
    EXPECT_NE(w, nullptr) << Name;
    return w;
  }
  QComboBox* List(const char* Name) { return Widget<QComboBox>(Name); }
  QCheckBox* Box(const char* Name) { return Widget<QCheckBox>(Name); }
  QString Text(const char* Name) { return Widget<QLineEdit>(Name)->text(); }
  void SetText(const char* Name, const std::string& Text) {
    Widget<QLineEdit>(Name)->setText(QString::fromStdString(Text));
  }
  QStringList Items(const char* Name) {
    QStringList items;
    QComboBox* combo = List(Name);
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }
  // What a user's pick in a drop-down does.
  void Pick(const char* Name, int Index) {
    QComboBox* combo = List(Name);
    combo->setCurrentIndex(Index);
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice, so
    // the signal is sent by hand.
    emit combo->activated(Index);
  }
  int ActivePage() { return Widget<QTabWidget>("GuiPages")->currentIndex(); }
  std::string LastLine() { return Form->StatusView().LastLine(); }

  // Destroys the window while Dialogs, Files and Dir, which it was given, still exist.
  void TearDown() override { Form.reset(); }

  TTempDir Dir;
  TScriptedDialogs Dialogs;
  TScriptedFileDialogs Files;
  // Null until MakeForm runs. Some tests reset it and call MakeForm again for a second window.
  std::unique_ptr<TMainForm> Form;
};

}  // namespace tavo::test

// SPDX-License-Identifier: MIT
// The desktop window: compresses with the options chosen on screen, restores, and
// runs one job from the command line ("c <preset> <input> <output>" or
// "d <input.lea> <folder>"), closing when it is done.
#include <QApplication>
#include <QTimer>

#include <string>
#include <vector>

#include "MainForm.h"
#include "modelling/Numeric.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tavo::InitTables();
  std::vector<std::string> args;
  // QApplication has taken its own options (such as -platform) out of argv.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  tavo::TMainForm form;
  QObject::connect(&form, &tavo::TMainForm::exitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  form.show();
  // From the event loop, so that the window is on screen before any box or job.
  QTimer::singleShot(0, &form, [&form, args] { form.Startup(args); });
  return app.exec();
}

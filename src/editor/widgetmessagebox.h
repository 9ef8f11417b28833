#pragma once

// Makes showMessage() put up a real modal QMessageBox, and installs the real file and folder
// choosers (installWidgetFileChooser()) as well. The program calls it once at start-up; tests
// install recorders instead.
void installWidgetMessageBox();

#pragma once

// Makes chooseDirectory() and chooseOpenFile() put up a real modal QFileDialog.
// installWidgetMessageBox() installs it too; tests install a recorder instead.
void installWidgetFileChooser();

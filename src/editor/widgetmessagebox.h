#pragma once

// Makes showMessage() put up a real modal QMessageBox. The program installs it once at start-up;
// tests install a recorder instead.
void installWidgetMessageBox();

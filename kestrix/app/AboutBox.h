#pragma once

class QWidget;

// The program's About box, shown modally.
void showAboutBox(QWidget *parent);

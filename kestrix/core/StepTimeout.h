#pragma once

class MainWindowModel;

// The time limit in seconds of one publishing step (online or offline) or
// of one mailbox visit (which uses the online limit), read from its box
// and clamped to 10..65. The box is rewritten with the value used.
int stepTimeout(MainWindowModel &model, bool online);

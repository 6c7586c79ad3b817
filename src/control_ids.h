// The ids of the main window's controls, shared by the frame and the controls
// it places (the logo banner names itself by its id).
#pragma once

enum {
    ID_LOGO = 1,
    ID_PASSWORD = 2,
    ID_ENCRYPTED = 3,
    ID_COPY = 4,
    ID_MESSAGE = 5,
    ID_MESSAGE_TIMER = 6,
};

#pragma once

class QWidget;

namespace quorvel::station {

// Asks whether to stop every unit and close the window while chips are being programmed, with
// going on as the default; true for "Stop and close".
bool AskToStopAndClose(QWidget* parent);

}  // namespace quorvel::station

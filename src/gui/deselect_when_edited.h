#pragma once

class QComboBox;

namespace quorvel {

// An edit text that no longer reads as the selected entry leaves no entry selected, as the
// lists of the original form do: what the user typed is then only an edit text, and a list's
// selection is always an entry the user chose, never one Qt matched to typing.
void DeselectWhenEdited(QComboBox* combo);

}  // namespace quorvel

// The message box for a source path that cannot be opened.
#ifndef QUIREFOLD_RUN_CYCLE_ERROR_BOX_H_
#define QUIREFOLD_RUN_CYCLE_ERROR_BOX_H_

namespace quirefold {

// Saves rows 12-18, columns 19-61, opens the yellow-on-red box from its centre, shows the five
// message lines, waits for any key and puts the saved area back exactly.
void ShowPathError();

// The box's save buffer back to its state at program start.
void ResetErrorBox();

}  // namespace quirefold

#endif  // QUIREFOLD_RUN_CYCLE_ERROR_BOX_H_

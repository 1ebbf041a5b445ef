// The force-feedback stick library the simulator loads by name ("iforce.dll"),
// served inside the program on the platform's haptic service.
#pragma once

// Announces the library's entries to the loader (idempotent).
void IForceProvide();

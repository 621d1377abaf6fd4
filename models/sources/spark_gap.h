// A spark gap on a switch branch: it flashes over (closes) when the
// magnitude of its voltage exceeds the flash-over level and goes out
// (opens) at the next zero of its current. In a subsystem that
// interpolates, the network solution places both events inside the step;
// otherwise the gap switches at its call.
#pragma once

// Branch |br| of subsystem ss; ron and roff in ohms, vflash in kV (its
// magnitude is used). One STORF slot: the current at the last call. At
// time zero it sets the branch up as a switch (open).
void SPARKGAP(int ss, int br, double ron, double roff, double vflash);

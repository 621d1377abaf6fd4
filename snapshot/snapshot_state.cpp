/*
 * Defines snapshot globals with their starting values.
 */
#include "snapshot/snapshot.h"

Text34 SNAPFILE_NAME("snap.snp");
Text34 RTSNAPFILE_NAME("runtime.snp");
// While false, WRITESNP advances NEXT_SNAP_TIME after committing.
bool SNAP_NOW = false;
int NSNAP = 0, NSNAP_MAN = 0;
int NPGBS_SNAP = 0;

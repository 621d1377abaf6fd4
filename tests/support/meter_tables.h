// TEST SUPPORT ONLY. The meter tables are sized once per process, by the
// front end's first probe sizes (ALLOCGRP18); a test that sizes them anew
// releases them first, and with them the bookkeeping of the meter entries
// the front end has sent.
#pragma once

void release_meter_tables();

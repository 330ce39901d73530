// Its own header, system and generated ones: nothing to say.
#include "low/low.h"
#include "ui_Form.h"
#include <vector>

#include "low.moc"

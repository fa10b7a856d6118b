#pragma once
// An entity made by its type's factory (EntityType::CreateInstance) gets its
// script data while its base part is built, before the object is complete:
// its "script_construct" waits until the factory has returned, so that the
// handler finds the whole node. Between the two calls every construction
// message is held; the end sends those held since the mark it was given, in
// order (constructions nest).
int HoldScriptConstructMessages();
void SendHeldScriptConstructMessages(int mark);

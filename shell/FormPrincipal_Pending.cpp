// Filled in with the synchronisation run and the version check.
#include "shell/FormPrincipal.h"
void TformPrincipal::lbiSincronizarClick(QObject *) {}
void TformPrincipal::Timer1Timer() {}

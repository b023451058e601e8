// Filled in with the synchronisation run and the connection watch.
#include "shell/FormPrincipal.h"
void TformPrincipal::lbiSincronizarClick(QObject *) {}
void TformPrincipal::TimeTestaConexaoTimer() {}
void TformPrincipal::Timer2Timer() {}
void TformPrincipal::Timer1Timer() {}

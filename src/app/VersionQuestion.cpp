/*
 * Asks the update service once and emits the answer as Answered.
 */
#include "app/VersionQuestion.h"

#include "net/UpdateExchange.h"

void CVersionQuestion::Ask() {
    emit Answered(NewerVersionAnnounced(m_client));
}

/*
 * Sets and reads one atomic flag; repeated cancels change nothing.
 */
#include "cancellation_token.h"

void CancellationToken::cancel() { cancelled.store(true, std::memory_order_seq_cst); }

bool CancellationToken::isCancelled() const { return cancelled.load(std::memory_order_seq_cst); }

/*
 * One process-wide TransferStats, built on the first call.
 */
#include "mediatek/transfer_stats.h"

TransferStats& GlobalTransferStats() {
  static TransferStats stats;
  return stats;
}

// @ts-check
// What the AI log, the review queue and the transaction dialog's history say about a Change.

/** Change kind → label of the AI log's filter, in the filter's order. */
export const CHANGE_KINDS = {
  categorise: 'Categories',
  match: 'Planned payments',
  transfer: 'Transfers',
  budget_move: 'Re-planning',
  planned_new: 'New regular payments',
  planned_update: 'Price changes',
  unexpected: 'Unexpected spending',
  rule_learned: 'Rules learned',
  verify: 'Balance checks',
  summary: 'Notes',
};

/** Change status → the words shown for it. */
export const CHANGE_STATES = {
  applied: 'done',
  proposed: 'waiting in Review',
  approved: 'approved',
  rejected: 'turned down',
  undone: 'undone',
};

/** @param {string} status */
export const statusLabel = (status) =>
  Object.hasOwn(CHANGE_STATES, status) ? CHANGE_STATES[/** @type {keyof CHANGE_STATES} */ (status)] : status;

/** The service says of each change whether an undo would be taken now. @param {{can_undo?: boolean}} c */
export const canUndo = (c) => c.can_undo === true;

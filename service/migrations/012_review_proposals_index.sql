-- Review's page lists the proposals oldest first, a page at a time. Without their time in the
-- index of proposals, the page walked the budget's whole change log in time order to find
-- them: every change the AI ever made, to show the few that wait.
DROP INDEX changes_waiting;
CREATE INDEX changes_waiting ON changes(budget_id, status, at) WHERE status = 'proposed';

// @ts-check
// The entry point: the only module that does work when it loads.
import './styles.css';
import { ServiceError } from './api.js';
import { toast } from './kit.js';
import { start, showFailure } from './gate.js';

// Anything a page action leaves uncaught and that the service said is worth telling the user.
window.addEventListener('unhandledrejection', (event) => {
  if (event.reason instanceof ServiceError) toast(event.reason.message);
});

start().catch(showFailure);

// @ts-check
// The entry point: the only module that does work when it loads.
import './styles.css';
import { start, showFailure, toastServiceErrors } from './gate.js';

window.addEventListener('unhandledrejection', toastServiceErrors);
start().catch(showFailure);

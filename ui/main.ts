// Entry module: starts the interface in the page.
const app = document.getElementById('app');
if (app) app.textContent = 'Quarn Code Viewer';

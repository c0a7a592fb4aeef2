import { createRoot } from 'react-dom/client';
import { hosted } from '../api/bridge';
import './nubo.css';

function Nubo() {
  return <div className="nubo-bar" data-hosted={hosted} />;
}

createRoot(document.getElementById('root')!).render(<Nubo />);

SELECT 
  DISTINCT  a.x
FROM 
  t a
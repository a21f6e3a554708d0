SELECT 
  a.x, 
  a.y, 
  SUM (a.z), 
  e1
FROM 
  t a
WHERE 
  a.x = 1
GROUP BY 
  a.y, 
  a.w, 
  a.x, 
  e1
HAVING 
  SUM (a.z) > 10 AND 
  COUNT (a.q) BETWEEN 1 AND 5
ORDER BY 
  a.y ASC , 
  SUM (a.z) DESC 